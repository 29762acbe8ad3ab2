#include "app/AppMain.h"
#include "pedal/ProgramFolderLayout.h"
#include "services/SignInPanel.h"

int main(int argc, char** argv) {
  // The Library shows the program folder's path from the first start on: it exists by then.
  MakeProgramFolderLayout();
  // The TONE3000 sign-in opens in the program's own browser panel.
  SetProgramSignInPanel(EmbeddedBrowserPanel());
  return plugin::RunStandaloneApp(argc, argv);
}
