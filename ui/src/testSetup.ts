// Every test file starts here. findBy… and waitFor give up after this long: a screen's module
// is transformed on its first use, which on a machine busy with builds takes seconds, not the
// library's default one.
import { configure } from "@testing-library/react";

configure({ asyncUtilTimeout: 10_000 });
