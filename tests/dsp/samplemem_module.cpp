// A stand-in for the sound library: a separately loaded module with its own copy of the sample
// container that hands objects to the program.
#include "dsp/samplemem.h"

using tonalyx::Tsamplemem;

extern "C" __attribute__((visibility("default"))) Tsamplemem* makeRampInModule(int n) {
    auto* m = new Tsamplemem(n);
    for (int i = 0; i < n; ++i)
        m->Fsmpoi[i] = i;
    return m;
}

// Splits `whole` at its middle into owned blocks made here, replacing the caller's objects,
// and frees `whole`.
extern "C" __attribute__((visibility("default"))) int
splitInModule(Tsamplemem* whole, Tsamplemem** l, Tsamplemem** r) {
    int at = whole->Split(*l, *r, whole->samples() / 2, true);
    delete whole;
    return at;
}
