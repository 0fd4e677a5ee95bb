// The notice for a folder no file manager opened: the path, selectable and
// with a button that copies it, until the user closes it.
import { useEffect, useState } from 'react';
import { IconCopy, IconX } from '@tabler/icons-react';
import { usarT } from '../i18n/usarT.js';
import { aoFalharPasta, escreverTexto } from '../comandos.js';

export function AvisoPasta() {
  const t = usarT();
  const [caminho, setCaminho] = useState(null);
  useEffect(() => aoFalharPasta((c) => setCaminho(String(c ?? ''))), []);
  if (caminho === null) return null;
  return (
    <div className="aviso erro aviso-pasta" role="alert">
      <div className="aviso-pasta-texto">
        <span>{t('comum.pastaNaoAbriu')}</span>
        <code className="aviso-pasta-caminho mono">{caminho}</code>
      </div>
      <button type="button" className="botao-icone" title={t('menu.copiar')} aria-label={t('menu.copiar')} onClick={() => Promise.resolve(escreverTexto(caminho)).catch(() => {})}>
        <IconCopy size={14} />
      </button>
      <button type="button" className="botao-icone" aria-label={t('comum.fechar')} onClick={() => setCaminho(null)}>
        <IconX size={14} />
      </button>
    </div>
  );
}
