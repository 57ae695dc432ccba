/* Symbol visibility across the DLL boundary: a library's own sources export, everyone else imports.
   C comments: the math libraries' C header includes it. */
#ifndef VELTO_DETAIL_EXPORT_HPP
#define VELTO_DETAIL_EXPORT_HPP

#define VELTO_SYMBOL_EXPORT __declspec(dllexport)
#define VELTO_SYMBOL_IMPORT __declspec(dllimport)

#endif /* VELTO_DETAIL_EXPORT_HPP */
