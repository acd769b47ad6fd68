#pragma once

class BAXMLDoc;

// The end of an update for its log file (BAXMLDoc::cleanup): when the log has a file name, with
// update-id the log (stable and Progress removed) is written to <update-id>.xml in its directory
// and then the file is deleted; without update-id the file is deleted. Then the extraction
// directory goes (BAXMLDoc::removeTempFiles). Every step is durable before the next, so a crash
// leaves either the old file or the finished one, and the extraction directory goes last.
class UpdateLogEnding {
public:
    // False when <update-id>.xml could not be written: the file and the extraction directory are
    // then left as they were. Failed writes and deletions are logged, not raised; only a directory
    // that cannot be resolved throws.
    static bool finish(BAXMLDoc& oDoc);
};
