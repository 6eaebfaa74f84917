// The contact-region stage of the assembly. Parts whose faces touch without forming a
// junction are not joined yet: the stage leaves the working mesh as the junctions left it.
#include "assembly.hpp"

namespace meldra {

bool JoinContacts(WorkingMesh& /*mesh*/, AssemblyReport& /*report*/) { return true; }

}  // namespace meldra
