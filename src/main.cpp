#include "app/run.hpp"

int main(int argc, char** argv) { return pos::app::run(argc, argv); }
