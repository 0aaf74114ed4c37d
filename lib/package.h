// The package's fixed settings, kept in one place.
#pragma once

#define PACKAGE_NAME "Vesk tessaly"
#define PACKAGE_DOC_DOMAIN "tessaly"
#define PACKAGE_VERSION "9.4"
#define PACKAGE_HOME_PAGE "https://tessaly.example.org/"
#define PACKAGE_TRANSLATION_TEAMS "https://tessaly.example.org/translations/"
#define PACKAGE_COPYRIGHT_YEAR 2023
#define PACKAGE_COPYRIGHT_HOLDER "The Tessaly Authors"
#define PACKAGE_LICENSE_NAME "Tessaly Open Licence 1.0"
#define PACKAGE_LICENSE_ADDRESS "https://tessaly.example.org/licence/"
#define PACKAGE_AUTHOR "Tamsin Vell"
