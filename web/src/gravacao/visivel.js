import { useEffect, useState } from 'react';

// Whether the document is visible now, following visibility changes.
export function usarVisivel() {
  const ler = () => globalThis.document?.visibilityState !== 'hidden';
  const [visivel, setVisivel] = useState(ler);
  useEffect(() => {
    const mudou = () => setVisivel(ler());
    document.addEventListener('visibilitychange', mudou);
    // A change between the first render and this listener would be missed
    // for good (a window shown right after its page loads): read it again.
    mudou();
    return () => document.removeEventListener('visibilitychange', mudou);
  }, []);
  return visivel;
}
