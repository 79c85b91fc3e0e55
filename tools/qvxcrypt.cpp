// qvxcrypt: the cipher library's hashes and ciphers on standard input.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "engine/cipher/cipher_family.h"
#include "engine/cipher/hash_family.h"
#include "engine/cipher/string_format.h"
#include "platform/os/secret.h"
#include "platform/text/code_page.h"

namespace {

using namespace qvx;

// A command-line front end to the cipher library: it takes a command and its names from the
// arguments, reads all of standard input into memory, runs it through a hash or a cipher and
// writes the result only at the end. main picks Hash or Crypt by the first argument and turns what
// they throw into the exit status. Both settle their arguments before they read input, so a wrong
// name or option ends the run without waiting for data. Output starts after the last library call,
// so a failure in the library leaves standard output empty.
constexpr const char* kUsage =
    R"(Usage:
  qvxcrypt hash NAME
      Hashes standard input and prints the digest as lowercase hexadecimal.
      NAME: MD4 MD5 SHA SHA1 RipeMD128 RipeMD160 RipeMD256 RipeMD320 Square
            XOR16 XOR32 CRC32 CRC16_CCITT CRC16_Standard (case-insensitive).
      Checksums print their register's bytes as stored (little-endian).

  qvxcrypt encrypt|decrypt ALGORITHM MODE (--key HEX | --password TEXT [--hash NAME]) [--iv HEX]
      Encrypts or decrypts standard input and writes the raw result to standard output.
      ALGORITHM: Rijndael Blowfish Twofish Square 1DES 2DES 3DES 2DDES 3DDES 3TDES.
      MODE: 0 (the library's own chaining, not ciphertext stealing), 1 (CBC),
            2 (CFB, 8-bit), 3 (OFB, 8-bit), 4 (ECB). Every mode takes a trailing
            partial block by its own rule; in mode 4 such a tail does not decrypt
            to its plain text.
      --key HEX       raw key bytes (cut to the cipher's key size; not empty).
      --password TEXT the key is the leading bytes of the digest of the password
                      in the engine's code page (Windows-1252), as the engine
                      keys from it; TEXT is read as UTF-8, and a character the
                      code page cannot represent is an argument error.
      --hash NAME     the hash for --password (default RipeMD256).
      --iv HEX        the IV, exactly one block; without it the IV is the
                      encryption of an all-0xFF block under the key.

  qvxcrypt --help
      Shows this text.

Exit status: 0 on success, 2 for wrong arguments, 1 for other failures.
Nothing is written to standard output when an operation fails.
)";

// Has no base class, so the std::exception handler in main would not catch it; the handler of its
// own there gives exit status 2.
struct UsageError {
    std::string message;
};

// Reads two digits to a byte, high digit first: "1F" gives 1, then 1 * 16 + 15 = 31. An odd length
// or any other character, a space or a 0x prefix included, gives nullopt. Empty text is valid and
// gives an empty vector, so the callers check the size themselves.
std::optional<std::vector<uint8_t>> ParseHex(const std::string& text) {
    if (text.size() % 2) return std::nullopt;
    std::vector<uint8_t> out;
    for (size_t i = 0; i < text.size(); i += 2) {
        int v = 0;
        for (size_t k = i; k < i + 2; ++k) {
            char c = text[k];
            int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
            if (d < 0) return std::nullopt;
            v = v * 16 + d;
        }
        out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

std::string ReadStdin() {
    return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
}

// write may take fewer bytes than it is offered, so the loop goes on from where the last call
// stopped. For an empty string it makes no call at all.
void WriteAll(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (n <= 0) throw std::runtime_error("cannot write standard output");
        done += static_cast<size_t>(n);
    }
}

// The password as the engine holds it: 8-bit text in its code page. The
// shell hands over UTF-8; a character without a code-page byte (or bytes that
// are not UTF-8) would key another cipher than the engine's, so it is refused.
SecretBuffer PasswordInEngineCodePage(const std::string& utf8) {
    std::u16string wide = Utf8ToWide(utf8);
    SecretBuffer password(wide.size());
    bool representable = true;
    for (size_t i = 0; i < wide.size() && representable; ++i) {
        const int byte = WideCharToAnsi(wide[i]);
        representable = byte >= 0;
        // The 0 is only a filler: the loop ends after it and the throw below drops the buffer.
        password[i] = static_cast<uint8_t>(representable ? byte : 0);
    }
    // The wide copy is wiped before the check below, so that it is cleared on the throwing path
    // too.
    SecureZero(wide.data(), wide.size() * sizeof(char16_t));
    if (!representable)
        throw UsageError{"--password holds a character the engine's code page (Windows-1252) "
                         "cannot represent"};
    return password;
}

// Throws instead of returning null, so callers use the result unchecked. It is a reference because
// Crypt passes the class's address on to the cipher.
const THashClass& HashByName(const std::string& name) {
    const THashClass* cls = FindHashClass(name);
    if (!cls) throw UsageError{"unknown hash '" + name + "'"};
    return *cls;
}

int Hash(const std::vector<std::string>& args) {
    // args[0] is the command itself, so two entries mean one NAME.
    if (args.size() != 2) throw UsageError{"hash takes exactly one NAME"};
    const THashClass& cls = HashByName(args[1]);
    std::string input = ReadStdin();
    Ref<THash> h = cls.create(nullptr);
    h->Reset();
    // Fed in pieces so that inputs beyond 2 GiB keep their bytes.
    for (size_t done = 0; done < input.size();) {
        // 1 << 30 is within int32_t, the type of Update's length, so the cast cannot overflow: 2.5
        // GiB goes in as 1, 1 and 0.5 GiB.
        size_t n = std::min<size_t>(input.size() - done, 1 << 30);
        h->Update(input.data() + done, static_cast<int32_t>(n));
        done += n;
    }
    // Also reached with empty input, when the loop has made no call; the digest is then that of no
    // bytes.
    h->Finish();
    WriteAll(EncodeStringFormat(h->Digest(), h->DigestSize(), kFormatHEXL) + "\n");
    return 0;
}

int Crypt(const std::vector<std::string>& args) {
    const bool encrypt = args[0] == "encrypt";
    if (args.size() < 3) throw UsageError{args[0] + " needs ALGORITHM and MODE"};
    const TCipherClass* cls = FindCipherClass(args[1]);
    if (!cls) throw UsageError{"unknown algorithm '" + args[1] + "'"};
    const std::string& modeText = args[2];
    // The length is tested first, so that [0] is read only from text of one character; "10" and an
    // empty MODE are both refused here.
    if (modeText.size() != 1 || modeText[0] < '0' || modeText[0] > '4')
        throw UsageError{"MODE must be a number from 0 to 4, not '" + modeText + "'"};
    std::optional<SecretBuffer> key;
    std::optional<SecretBuffer> password;
    std::optional<std::string> hashName;
    std::optional<std::vector<uint8_t>> iv;
    for (size_t i = 3; i < args.size(); ++i) {
        const std::string& opt = args[i];
        // Each option takes a value, so one that stands last is refused before its name is looked
        // at.
        if (i + 1 >= args.size()) throw UsageError{"option '" + opt + "' needs a value"};
        const std::string& value = args[++i];
        // The !key test, like its counterparts below, lets a second --key match no branch and fall
        // to the error at the end of the chain.
        if (opt == "--key" && !key) {
            auto bytes = ParseHex(value);
            if (!bytes) throw UsageError{"--key must be an even number of hexadecimal digits"};
            if (bytes->empty()) throw UsageError{"--key must not be empty"};
            key = SecretBuffer(bytes->data(), bytes->size());
            SecureZero(bytes->data(), bytes->size());
        } else if (opt == "--password" && !password) {
            password = PasswordInEngineCodePage(value);
        } else if (opt == "--hash" && !hashName) {
            hashName = value;
        } else if (opt == "--iv" && !iv) {
            iv = ParseHex(value);
            if (!iv) throw UsageError{"--iv must be an even number of hexadecimal digits"};
            // An empty --iv gets through ParseHex and is refused here, as 0 is not the block size.
            // The cipher receives the IV as a bare pointer without a length, so this is where its
            // size has to be checked.
            if (static_cast<int32_t>(iv->size()) != cls->context.blockSize)
                throw UsageError{"--iv must be exactly " + std::to_string(cls->context.blockSize) +
                                 " bytes for " + args[1]};
        } else {
            throw UsageError{"unknown or repeated option '" + opt + "'"};
        }
    }
    // Equal means both were given or neither was.
    if (key.has_value() == password.has_value())
        throw UsageError{"give exactly one of --key and --password"};
    if (hashName && !password) throw UsageError{"--hash applies to --password only"};

    Ref<TCipher> cipher = CreateCipher(*cls);
    cipher->SetMode(static_cast<uint8_t>(modeText[0] - '0'));
    const void* ivPointer = iv ? iv->data() : nullptr;
    if (password) {
        // Has to come before InitKey, where the password is turned into the key.
        if (hashName) cipher->SetHashClass(&HashByName(*hashName));
        cipher->InitKey(password->view(), ivPointer);
    } else {
        cipher->Init(key->data(), static_cast<int32_t>(key->size()), ivPointer);
    }
    std::string data = ReadStdin();
    // Whole blocks in every piece but the last keep the chain as one call would.
    const size_t piece = static_cast<size_t>(cls->context.blockSize) * (1 << 16);
    for (size_t done = 0; done < data.size();) {
        // With a 16-byte block a full piece is 16 * 65536 bytes, 1 MiB, so the casts to int32_t
        // below hold. Only the last piece can be shorter and end in a partial block.
        size_t n = std::min(piece, data.size() - done);
        if (encrypt)
            cipher->EncryptChained(data.data() + done, data.data() + done, static_cast<int32_t>(n));
        else
            cipher->DecryptChained(data.data() + done, data.data() + done, static_cast<int32_t>(n));
        done += n;
    }
    WriteAll(data);
    // After decrypt this buffer holds the plain text, since the pieces were worked on in place.
    SecureZero(data.data(), data.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.empty()) throw UsageError{"no command given"};
        // Looked for only as the first argument: "encrypt --help" goes to Crypt and fails there
        // for want of a MODE.
        if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
            std::cout << kUsage;
            return 0;
        }
        if (args[0] == "hash") return Hash(args);
        if (args[0] == "encrypt" || args[0] == "decrypt") return Crypt(args);
        throw UsageError{"unknown command '" + args[0] + "'"};
    } catch (const UsageError& e) {
        std::cerr << "qvxcrypt: " << e.message << "\n(see qvxcrypt --help)\n";
        return 2;
    } catch (const qvx::ECipherException& e) {
        std::cerr << "qvxcrypt: " << e.what() << "\n";
        // An empty key counts as a wrong argument and gives 2, like a UsageError; the other cipher
        // errors give 1.
        return e.ErrorCode == qvx::kCipherErrorEmptyKey ? 2 : 1;
    } catch (const std::exception& e) {
        std::cerr << "qvxcrypt: " << e.what() << "\n";
        return 1;
    }
}
