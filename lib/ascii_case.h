#pragma once

// Compares A and B folding only the ASCII letters A to Z to lower case.
int ascii_case_compare(const char* a, const char* b);
