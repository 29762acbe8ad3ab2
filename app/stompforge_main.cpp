#include "app/AppMain.h"
#include "services/SignInPanel.h"

int main(int argc, char** argv) {
  // The TONE3000 sign-in opens in the program's own browser panel.
  SetProgramSignInPanel(EmbeddedBrowserPanel());
  return plugin::RunStandaloneApp(argc, argv);
}
