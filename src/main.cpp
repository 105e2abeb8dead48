// The program's entry.
#include "app/run.h"

int main(int argc, char** argv) { quillpost::app::run(argc, argv); }
