// wyrmfall: the start-up table, program entry, then the exit actions in reverse order.
#include "app/boot/exit_list.h"
#include "app/boot/program_entry.h"
#include "app/seams.h"
#include "generated/startup.h"

int main(int argc, char** argv) {
    CommandLine line;
    if (!CommandLine_Parse(argc, argv, &line)) return 2;
    if (line.printSeams) {
        Seam_PrintTable();
        return 0;
    }
    CommandLine_Apply(line);
    Startup_Run();
    Program_Entry();
    ExitList_Run();
    return Program_Finish();
}
