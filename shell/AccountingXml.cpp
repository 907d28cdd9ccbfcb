/*
 * Fixes the file path at construction; only a security error goes on to fail().
 */
#include "shell/AccountingXml.h"

AccountingXml::AccountingXml() { url_ = "xml//and-accounting-" + lang() + ".xml"; }

void AccountingXml::onFileError() { reportUnreadable(); }

void AccountingXml::onBadFile() { onFileError(); }

void AccountingXml::onSecurityError() {
    reportUnreadable();
    fail();
}
