// Names of the plug-in's compiled-in resources. A host that has loaded the module
// opens them by the same paths, e.g. QPixmap(":/MDR0030/bitmap/101").
#pragma once

inline constexpr char kResToolBitmap[] = ":/MDR0030/bitmap/101";  // toolbar button, id 101
inline constexpr char kResTsarMup[] = ":/MDR0030/TSAR_MUP";       // spin arrow, released
inline constexpr char kResTsarMdn[] = ":/MDR0030/TSAR_MDN";       // spin arrow, pressed
inline constexpr char kResIcon[] = ":/MDR0030/icon";              // window icon
inline constexpr char kResAbout[] = ":/MDR0030/about";            // about picture
inline constexpr char kResString1[] = ":/MDR0030/string/1";       // string resource 1

// Registers the resources (idempotent). The registration also happens when the module
// is loaded; calling this from the controls pulls the resource object into every
// program that uses them.
void InitPluginResources();
