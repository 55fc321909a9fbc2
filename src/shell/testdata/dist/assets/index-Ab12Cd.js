import { helper } from "./chunk-Qw3.js";
helper("Příliš žluťoučký kůň");
