// Every cipher class of the library.
#pragma once

#include "engine/cipher/cipher_blowfish.h"
#include "engine/cipher/cipher_des.h"
#include "engine/cipher/cipher_rijndael.h"
#include "engine/cipher/cipher_square.h"
#include "engine/cipher/cipher_twofish.h"
