#include "stock/active_posting.h"

namespace qnb::stock {

ActivePosting& Active(foundation::Runtime& rt) { return rt.State<ActivePosting>(); }

}  // namespace qnb::stock
