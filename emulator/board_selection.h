// The `--board=DIR` word of both programs: choosing the emulated board and
// installing its backend into the hardware seam before anything else runs.
#pragma once

namespace emu {

// If argv[1] is "--board=DIR", powers the board on, installs its backend in
// the seam (hw::Install), writes one line to standard error naming it, and
// removes the word from argv (argc shrinks by one) so nothing later sees it.
// Returns 0 when no board was asked for or the board came up; otherwise
// prints one error line naming the file and the problem to standard error
// and returns 2, leaving the board and the arguments unchanged.
int SelectBoardFromArgs(int& argc, char** argv);

}  // namespace emu
