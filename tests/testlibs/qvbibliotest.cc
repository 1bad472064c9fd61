// qvbibliotest - a small library that the loading tests open at run time. Its
// entry points follow the card libraries' convention: a 16-bit code, 0 for
// success, outputs through pointers.
#include <cstdint>

extern "C" {

// Adds a and b into *somme; code 1 when somme is null.
uint16_t QV_Additionner(int a, int b, int* somme) {
  if (!somme) return 1;
  *somme = a + b;
  return 0;
}

// The library's name, to tell it from another one.
const char* QV_Nom() {
  return "qvbibliotest";
}

}  // extern "C"
