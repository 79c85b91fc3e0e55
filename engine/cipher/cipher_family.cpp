#include "engine/cipher/cipher_family.h"

#include <utility>
#include <vector>

namespace qvx {

// The classes the cipher registry receives at start-up, in order, with their names.
std::vector<std::pair<const TCipherClass*, const char*>> BuiltinCipherClasses() {
    return {{&TCipher_Blowfish::kClass, ""},
            {&TCipher_Square::kClass, ""},
            {&TCipher_Twofish::kClass, ""},
            {&TCipher_1DES::kClass, "DES Single 8byte"},
            {&TCipher_2DES::kClass, "DES Double 8byte"},
            {&TCipher_2DDES::kClass, "DES Double 16byte"},
            {&TCipher_3DES::kClass, "DES Triple 8byte"},
            {&TCipher_3DDES::kClass, "DES Triple 16byte"},
            {&TCipher_3TDES::kClass, "DES Triple 24byte"},
            {&TCipher_Rijndael::kClass, ""}};
}

}  // namespace qvx
