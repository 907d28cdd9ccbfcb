/*
 * Picks the table by language; read and parse errors both stop listening before reporting.
 */
#include "shell/SlidingXml.h"

SlidingXml::SlidingXml() { url_ = "xml//and-sliding-" + lang() + ".xml"; }

void SlidingXml::onFileError() {
    stopListening();
    reportUnreadable();
}

void SlidingXml::onBadFile() { onFileError(); }

void SlidingXml::onSecurityError() {
    reportUnreadable();
    fail();
}
