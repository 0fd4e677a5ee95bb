/*
 * Runs the whole program through executar() and exits with its code.
 */
#include "lib/executar.h"

int main() { return nodi::executar(); }
