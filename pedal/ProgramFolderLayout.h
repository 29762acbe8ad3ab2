#pragma once
// The program folder as the Library shows it, made at the program's start so that a first run
// leaves it in place: the folder ProgramFolder() names, its "Pedals", "Appearance" and
// "Control Assets" folders and a "settings.json" holding an empty object. Whatever is already
// there is left as it is; a "pedalsFolder" chosen elsewhere is not made. Main thread, before
// the engine reads the pedal list.

// False, after one line on standard error naming what could not be made, when something is
// missing still; the program runs on without it.
bool MakeProgramFolderLayout();
