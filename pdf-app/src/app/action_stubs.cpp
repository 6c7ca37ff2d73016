// Stand-ins for the document actions that the menus already offer while their own modules
// (printing, the remaining document actions) are still to come.
// Each does nothing and says nothing; the module that brings the real action removes its
// stand-in from this file.
#include "app/app.hpp"

namespace app {

void App::open_print_dialog() {}

} // namespace app
