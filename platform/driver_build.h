// Building the kernel driver: the "/makedrv" and "/gendrv" switches, the
// generator that writes the driver's sources into .temp and builds the module
// with the kernel's build system, and the driver kit.
#pragma once

#include "framework/framework.h"

// 1 while a "/gendrv" run builds the kit; gendir is where the kit goes.
extern int generatedrv;
extern char gendir[128];

// The driver-building switches. args is the whole argument list (program path
// first); the first two words after it are examined. True when a module (or,
// for "/gendrv", a kit) was produced.
bool BuildOrbflDrv(ArgvList& args);

// Writes the driver sources into .temp, adapts them to the kernel tree and
// builds ./orbfldrv_mod. kernelArg is null (the running kernel's tree) or the
// text "KERNEL=" + directory + one trailing blank. Returns 0 when the module
// was built or the build was attempted, -1 when the kernel sources, the
// compiler or the kernel's mm.h are missing.
int CreateDriverSoueceFile(const char* kernelArg = nullptr);

// In kit mode (generatedrv set) leaves the kit (compiled core, wrapper sources,
// kit Makefile) in gendir. Same kernel argument as above. Returns 0 when not
// in kit mode or the kit Makefile cannot be created, 1 otherwise.
int GenerateDriverSoueceFile(const char* kernelArg = nullptr);

// True once a kit file was refused because its name is a link, a directory
// or a device (the kit run then ends with ERR_OPEN_FILE_WRITE).
bool KitOutputRefused();

// Defined with the driver lifecycle: checks that dir/include/linux can be
// opened and that the compiler exists, printing the reason when not.
bool CheckKernelSource(const char* dir);
