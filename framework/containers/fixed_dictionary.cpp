#include "framework/containers/fixed_dictionary.h"

#include <cstdio>
#include <cstdlib>

void FixedDictionary_Full() {
    std::printf("%s", kFixedDictionaryFullMessage);
    std::fflush(stdout);
    std::abort();
}
