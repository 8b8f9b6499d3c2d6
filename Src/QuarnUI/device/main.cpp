// The device helper of quarnui (see LinkWorker).
#include "LinkWorker.h"

int main(int argc, char** argv) {
    return LinkWorker::Main(argc, argv);
}
