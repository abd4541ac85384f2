// tarnflash: BIOS updater. The board selection comes first so that nothing
// else sees the --board word.
#include "emulator/board_selection.h"
#include "updater/updater.h"

int main(int argc, char** argv) {
    if (int rc = emu::SelectBoardFromArgs(argc, argv); rc != 0) {
        return rc;
    }
    return tarnflash_main(argc, argv);
}
