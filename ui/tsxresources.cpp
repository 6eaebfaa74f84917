/*
 * Registers the plug-in's compiled-in resource bundle with Qt, so the paths named in the header
 * resolve.
 */
#include "tsxresources.hpp"

#include <QtCore/qglobal.h>
#include <QtCore/qresource.h>

// Q_INIT_RESOURCE must be expanded outside any namespace, which is why this function sits at
// global scope.
void InitPluginResources() { Q_INIT_RESOURCE(MDR0030); }
