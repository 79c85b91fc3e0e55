#!/bin/sh
# Runs qvxcrypt: known digests, encrypt/decrypt round trips, argument errors.
set -u
tool="$1"
fail() { echo "FAIL: $*" >&2; exit 1; }

[ "$(printf abc | "$tool" hash RipeMD256)" = "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65" ] || fail "RipeMD256 of abc"
[ "$(printf abc | "$tool" hash ripemd128)" = "c14a12199c66e4ba84636b0f69144c77" ] || fail "RipeMD128 of abc"
[ "$(printf abc | "$tool" hash SHA1)" = "a9993e364706816aba3e25717850c26c9cd0d89d" ] || fail "SHA1 of abc"
[ "$(printf '' | "$tool" hash MD5)" = "d41d8cd98f00b204e9800998ecf8427e" ] || fail "MD5 of nothing"

# AES-128 known answer in mode 4 (ECB).
out=$(printf '\000\021\042\063\104\125\146\167\210\231\252\273\314\335\356\377' |
      "$tool" encrypt Rijndael 4 --key 000102030405060708090a0b0c0d0e0f | od -An -tx1 | tr -d ' \n')
[ "$out" = "69c4e0d86a7b0430d8cdb78070b4c55a" ] || fail "AES-128 ECB: $out"

plain="The quick brown fox jumps over the lazy dog, 47 bytes."
for alg in Rijndael Blowfish Twofish Square 1DES 2DES 3DES 2DDES 3DDES 3TDES; do
  for mode in 0 1 2 3; do
    back=$(printf '%s' "$plain" | "$tool" encrypt $alg $mode --password secret |
           "$tool" decrypt $alg $mode --password secret)
    [ "$back" = "$plain" ] || fail "round trip $alg mode $mode"
  done
  case $alg in
    Blowfish|1DES|2DES|3DES) iv=0102030405060708 ;;
    3TDES) iv=0102030405060708090a0b0c0d0e0f101112131415161718 ;;
    *) iv=0102030405060708090a0b0c0d0e0f10 ;;
  esac
  back=$(printf '%s' "$plain" | "$tool" encrypt $alg 1 --key 0123456789abcdef0123 --iv $iv |
         "$tool" decrypt $alg 1 --key 0123456789abcdef0123 --iv $iv)
  [ "$back" = "$plain" ] || fail "round trip $alg with key and IV"
done
a=$(printf x | "$tool" encrypt Rijndael 0 --password pw --hash RipeMD128 | od -An -tx1)
b=$(printf x | "$tool" encrypt Rijndael 0 --password pw | od -An -tx1)
[ "$a" != "$b" ] || fail "--hash changes the key"

# A password is keyed from its bytes in the engine's code page (Windows-1252),
# not from the shell's UTF-8: the key must equal the SHA-1 (coreutils) of the
# hand-encoded Windows-1252 bytes. The plain ASCII case checks the comparison.
keyed() { printf '%s' "$plain" | "$tool" encrypt Rijndael 1 "$@" | od -An -tx1; }
ascii_key=$(printf 'secret' | sha1sum | cut -c1-40)
[ "$(keyed --password secret --hash SHA1)" = "$(keyed --key "$ascii_key")" ] ||
  fail "an ASCII password keys from the digest of its bytes"
cp1252_key=$(printf 'Gr\374\337e \2005' | sha1sum | cut -c1-40)
utf8_key=$(printf 'Gr\303\274\303\237e \342\202\2545' | sha1sum | cut -c1-40)
accented=$(printf 'Gr\303\274\303\237e \342\202\2545')
[ "$(keyed --password "$accented" --hash SHA1)" = "$(keyed --key "$cp1252_key")" ] ||
  fail "an accented password keys from its Windows-1252 bytes"
[ "$(keyed --password "$accented" --hash SHA1)" != "$(keyed --key "$utf8_key")" ] ||
  fail "an accented password must not key from its UTF-8 bytes"
# Characters the code page cannot hold (Greek omega, a CJK ideograph, an
# emoji) and bytes that are not UTF-8 are argument errors.
for pw in "$(printf '\316\251mega')" "$(printf '\344\270\255')" "$(printf '\360\237\230\200')" \
          "$(printf 'Gr\374\337e')"; do
  out=$(printf data | "$tool" encrypt Rijndael 1 --password "$pw" 2>/dev/null); status=$?
  [ $status -eq 2 ] || fail "unrepresentable password gave status $status"
  [ -z "$out" ] || fail "unrepresentable password printed a result"
done

# Wrong arguments: exit status 2 and nothing on standard output.
for args in "" "hash" "hash Whirlpool" "encrypt Serpent 0 --key 00" "encrypt Rijndael 5 --key 00" \
            "encrypt Rijndael 0" "encrypt Rijndael 0 --key 0g" "encrypt Rijndael 0 --key 00 --password x" \
            "encrypt Rijndael 0 --key 00 --iv 00" "decrypt Blowfish 1 --key 00 --bogus 1" "frobnicate"; do
  out=$(printf data | "$tool" $args 2>/dev/null); status=$?
  [ $status -eq 2 ] || fail "'$args' gave status $status"
  [ -z "$out" ] || fail "'$args' printed a result"
done
"$tool" --help | grep -q "qvxcrypt encrypt|decrypt" || fail "--help"
echo "qvxcrypt: all checks passed"
