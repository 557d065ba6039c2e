// The interface's own meta-object: moc puts its signals here.
#include "RemoteFileSystem.h"
