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
