#include "service/tapi/tapi_address.h"

// The layer's lines report to an ITapiAddressDispatcher.
template class CTapiAddressImpl<ITapiAddressDispatcher>;
