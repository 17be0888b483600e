// The two-digit checksum of the text framing: the sum of the characters modulo 256, as two
// upper-case hexadecimal digits, high digit first.
#pragma once

#include <cstddef>

// Writes the two digits of the checksum of text[0..length) to digits[0..1].
void checksum_Digits(const char* text, size_t length, char digits[2]);

// True when text (length characters) ends in the upper-case checksum of what precedes it;
// false for texts shorter than two characters.
bool checksum_Verify(const char* text, size_t length);
