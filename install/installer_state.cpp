/*
 * Defines the critical-error flag shared by the installer and the archive reader.
 */
#include "install/installer_state.h"

namespace install {

int32_t critical_error_flag = 0;

}  // namespace install
