// The page's main module. It draws the login tiles as soon as the two answers they need are
// in, lets that frame be painted, and only then runs the application (app.tsx), whose modules
// take far longer to run than the tiles take to draw; the page fetches them meanwhile.
import { errorMessage, logError, logStartupStep } from "./commands/logger";
import { loginTilesShown, showFirstScreen, showLoadFailure } from "./shell/firstScreen";

logStartupStep("page script running");

// An application that cannot be loaded must leave neither tiles that look as if they worked
// nor an empty window: it says so in Czech.
const loadApplication = () =>
  import("./app").catch((err: unknown) => {
    showLoadFailure(document);
    logError(`Aplikaci se nepodařilo načíst: ${errorMessage(err)}`);
  });

void showFirstScreen(document).then((drawn) => {
  if (!drawn) {
    void loadApplication();
    return;
  }
  // The frame that paints the tiles starts with this callback; the application is loaded in a
  // task after it, so its work cannot hold the frame back.
  requestAnimationFrame(() => {
    loginTilesShown();
    setTimeout(() => void loadApplication(), 0);
  });
});
