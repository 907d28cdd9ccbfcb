/*
 * Fixes the path at construction; file errors stop listening before the report, security errors
 * report and then fail().
 */
#include "shell/AppXml.h"

std::string AppXml::AppXmlUrl() { return "xml//and-app-" + tableLanguage() + ".xml"; }

AppXml::AppXml() { url_ = AppXmlUrl(); }

void AppXml::onFileError() {
    stopListening();
    reportUnreadable();
}

void AppXml::onBadFile() { onFileError(); }

void AppXml::onSecurityError() {
    reportUnreadable();
    fail();
}
