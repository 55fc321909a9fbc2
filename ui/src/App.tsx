import { PRODUCT_NAME } from "./identity";

export function App() {
  return (
    <main className="app">
      <h1 className="app__title">{PRODUCT_NAME}</h1>
    </main>
  );
}
