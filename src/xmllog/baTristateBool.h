#pragma once

// An optional yes/no setting.
enum baTristateBool { eNotSpecified = -1, eFalse = 0, eTrue = 1 };
