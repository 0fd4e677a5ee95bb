/*
 * Process entry point: the result of nodi::executar becomes the exit code.
 */
#include "app/executar.h"

int main(int argc, char** argv) {
  return nodi::executar(argc, argv);
}
