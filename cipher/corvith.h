#ifndef ZENTAVRIX_CIPHER_CORVITH_H
#define ZENTAVRIX_CIPHER_CORVITH_H

/* Corvith: enciphers a text under a passphrase into a hexadecimal text
 * ("0A1B2C3D-...") and deciphers it again. Plain C so that scripts can load
 * corvith.so through any foreign-function interface.
 *
 * Texts are NUL-terminated UTF-8; a null pointer counts as an empty text.
 * Only characters U+0000..U+00FF survive a round trip: of any other
 * character only the low byte of its UTF-16 code unit is kept.
 * Every result is a new NUL-terminated UTF-8 text that the caller releases
 * with CorvithFreeText. Neither function reports an error: every failure
 * (empty text or passphrase, malformed UTF-8 or hexadecimal input, a wrong
 * passphrase that is detected, a deciphered text holding U+0000, which a
 * C string cannot carry) gives the empty text "". Only when memory is
 * exhausted is the result a null pointer. Safe to call from many threads. */

#ifdef __cplusplus
extern "C" {
#endif

#define CORVITH_API __attribute__((visibility("default")))

/* The hexadecimal text form of sStr enciphered under sPassphrase. */
CORVITH_API char* Encrypt(const char* sStr, const char* sPassphrase);

/* The text that Encrypt enciphered into sStr, when sPassphrase is the one it
 * used. Dashes and surrounding spaces in sStr are ignored. A wrong passphrase
 * gives "" or a text of wrong characters: nothing checks integrity. */
CORVITH_API char* Decrypt(const char* sStr, const char* sPassphrase);

/* Releases a result of Encrypt or Decrypt; accepts a null pointer. */
CORVITH_API void CorvithFreeText(char* text);

#ifdef __cplusplus
}
#endif

#endif
