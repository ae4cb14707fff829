// Error detection and correction codes of data sectors (ECMA-130 annex A/B):
// the EDC (CRC-32, polynomial 8001801Bh, reflected) and the P and Q parity of
// the Reed-Solomon product code over GF(2^8), polynomial 11Dh.
#pragma once

#include <cstddef>
#include <cstdint>

namespace virtual_drive {

std::uint32_t edc(const std::uint8_t* data, std::size_t length);

// Fills the EDC, the zero bytes and the P and Q parity of a Mode 1 sector
// whose sync, header and user data are in place.
void encodeMode1(std::uint8_t* sector);
// Fills EDC and parity of a Mode 2 Form 1 sector (header and subheader in
// place); the header counts as zeros for the parity, as ECMA-130 asks.
void encodeMode2Form1(std::uint8_t* sector);
// Fills the EDC of a Mode 2 Form 2 sector (bytes 2348-2351).
void encodeMode2Form2(std::uint8_t* sector);
// Fills the P and Q parity alone of a Mode 1 or Mode 2 Form 1 sector (byte
// 15 tells which) over the bytes in place, EDC included as it stands: a
// sector whose parity an image dropped gets back the parity it was stored with.
void encodeParity(std::uint8_t* sector);

}  // namespace virtual_drive
