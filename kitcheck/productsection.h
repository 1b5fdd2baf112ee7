// The report's first section: the installed product as the kit's programs find it.
#pragma once

// Writes the product section; true when the launcher accepts the installed release.
bool ReportProduct();
