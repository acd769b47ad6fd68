#pragma once

class BAXMLDoc;

// The directory an archive bundle was extracted into, as the update log names it.
class ExtractionDirectory {
public:
    // Deletes the extraction directory bundlePath() of the log's archive bundle (bundlePackage()
    // not empty) with everything below it; never the root or a relative path. Failures are logged,
    // not raised.
    static void remove(const BAXMLDoc& oDoc);
};
