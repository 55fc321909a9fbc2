// The page's security policy allows no eval; without this the schema library probes for it with
// `new Function`, which the policy reports as a violation even though the probe's failure is
// caught.
import { z } from "zod";

z.config({ jitless: true });
