/*
 * Holds the process's single ShellSeams, built with its members unset on the first Seams() call.
 */
#include "app/seams.h"

namespace exhibra::app {

ShellSeams& Seams() {
    static ShellSeams seams;
    return seams;
}

}  // namespace exhibra::app
