// The last-error table's life: it is made on first use and lives until the library's early
// unload releases it. The process exit leaves it alone, since other threads may still use it.
#pragma once

// Frees the table and its entries; no last-error function may run afterwards.
void lasterror_Release();
