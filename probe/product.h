// The installed product's names, as the product itself writes them. Every program of the kit
// takes them from here.
#pragma once

// Under HKEY_LOCAL_MACHINE, in the registry view that Windows gives the calling program.
constexpr const char kProductKey[] = "SOFTWARE\\Orbenda\\Quarvex";
// The product's installation folder.
constexpr const char kLocationValue[] = "Location";
// The product's installation code, which the component switch hands to the UI library.
constexpr const char kProductCodeValue[] = "ProductCode";
// The product's UI library in the installation folder.
constexpr const char kUiLibraryFile[] = "QXUI50.dll";
