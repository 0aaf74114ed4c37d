// The package's fixed settings, kept in one place. The build reads the
// version and the release date from here.
#pragma once

#define PACKAGE_NAME "Vesk tessaly"
#define PACKAGE_DOC_DOMAIN "tessaly"
#define PACKAGE_VERSION "9.4"
#define PACKAGE_RELEASE_YEAR 2026
#define PACKAGE_RELEASE_MONTH 12
#define PACKAGE_HOME_PAGE "https://tessaly.example.org/"
#define PACKAGE_TRANSLATION_TEAMS "https://tessaly.example.org/translations/"
#define PACKAGE_COPYRIGHT_YEAR PACKAGE_RELEASE_YEAR
#define PACKAGE_COPYRIGHT_HOLDER "The Tessaly Authors"
#define PACKAGE_LICENSE_NAME "Tessaly Open Licence 1.0"
#define PACKAGE_LICENSE_ADDRESS "https://tessaly.example.org/licence/"
// Who wrote the programs, as the version text credits them (see AUTHORS).
#define PACKAGE_AUTHOR "the Vesk tessaly maintainers"
