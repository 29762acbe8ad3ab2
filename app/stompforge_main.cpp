#include "app/AppMain.h"

int main(int argc, char** argv) {
  return plugin::RunStandaloneApp(argc, argv);
}
