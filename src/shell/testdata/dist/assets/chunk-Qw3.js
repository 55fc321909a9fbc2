export const helper = (t) => document.getElementById("root").textContent = t;
