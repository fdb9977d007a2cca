#include "app/startup.h"

int main(int argc, char** argv) {
  return mcsq::app::start(argc, argv);
}
